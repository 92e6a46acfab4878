/* Holds a file open the way another program would while the player is
 * asked to record over it: holdfile PATH SHARE opens PATH for reading,
 * sharing it only as SHARE says (the FILE_SHARE_ bits, 0 for none), says
 * "held" on standard output and keeps it until standard input ends. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3)
        return 2;
    const DWORD share = (DWORD)wcstoul(argv[2], NULL, 0);
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, share, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        printf("cannot open: %lu\n", GetLastError());
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    char buffer[64];
    DWORD got;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, NULL) && got)
        ;
    CloseHandle(file);
    return 0;
}
