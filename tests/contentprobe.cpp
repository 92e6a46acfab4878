// Reads a file's first bytes a line, in hex, and writes for each line what
// the library says of them by content (quortun_probe_content: 0 no song, 1
// perhaps a broken one, 2 a song's header), through its C header alone;
// tests/filetype.py holds the desktop's file type to these answers.
#include <quortun.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main()
{
    for (std::string line; std::getline(std::cin, line);) {
        std::vector<unsigned char> head;
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            head.push_back(static_cast<unsigned char>(std::stoul(line.substr(i, 2), nullptr, 16)));
        std::printf("%d\n", quortun_probe_content(head.data(), head.size()));
    }
    return std::fflush(stdout) != 0;
}
