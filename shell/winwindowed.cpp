// quortunw.exe's entry point: the program as a windowed application, for
// Explorer's double click and the Start menu, where there is no console
// for the lines it says. Started with somewhere for them to go (a command
// prompt's redirection, a script's pipe), it runs as the console program
// does. Otherwise it runs the program again as a child whose standard
// output and error are a pipe, and shows what came through it in a
// message box once the child ends, as an error when its status says one:
// a line said just before the end (a failure ends the process at once)
// is shown as well as one said early, and however the child ends.
// shell/main.cpp's main is programmain here (packaging/windows).
#include <windows.h>

#include <string>

int programmain(int argc, char **argv);

namespace {

// Set for the child, so that it runs the program rather than again itself.
constexpr wchar_t childmark[] = L"QUORTUNW_CHILD";

bool redirected(DWORD which)
{
    const HANDLE h = GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

std::wstring wide(const std::string &text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring to(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), to.data(), n);
    return to;
}

int runaschild()
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readend, writeend;
    if (!CreatePipe(&readend, &writeend, &inherit, 0))
        return -1;
    SetHandleInformation(readend, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   0, nullptr);
    wchar_t self[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    if (!n || n >= MAX_PATH * 2)
        return -1;
    std::wstring line = GetCommandLineW();
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nul;
    start.hStdOutput = writeend;
    start.hStdError = writeend;
    PROCESS_INFORMATION child{};
    SetEnvironmentVariableW(childmark, L"1");
    const BOOL started = CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child);
    SetEnvironmentVariableW(childmark, nullptr);
    CloseHandle(writeend);
    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle(nul);
    if (!started) {
        CloseHandle(readend);
        return -1;
    }
    CloseHandle(child.hThread);
    std::string said;
    char buffer[4096];
    DWORD got;
    while (ReadFile(readend, buffer, sizeof buffer, &got, nullptr) && got)
        said.append(buffer, got);
    CloseHandle(readend);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    if (!said.empty())
        MessageBoxW(nullptr, wide(said).c_str(), L"quortun", MB_OK | MB_SETFOREGROUND | (status ? MB_ICONERROR : MB_ICONINFORMATION));
    return int(status);
}

}  // namespace

int main(int argc, char **argv)
{
    if (GetEnvironmentVariableW(childmark, nullptr, 0) || redirected(STD_OUTPUT_HANDLE)) {
        SetEnvironmentVariableW(childmark, nullptr);
        return programmain(argc, argv);
    }
    const int status = runaschild();
    return status >= 0 ? status : programmain(argc, argv);
}
