/*
 * Fills, orders and rereads the selector's list of directory entries, all kept in the one global
 * selector. A name becomes a caption as it is added, and the sort goes by that caption. A reread
 * goes by the name instead, to find the entry under the cursor again.
 */
#include "selector/dirlist.h"

#include <algorithm>

#include "console/output.h"

selectorrec selector;

// The extension keeps its dot, so the two parts join back into the file name: "C:/a/b.c.mod" gives
// "b.c" and ".mod".
std::pair<std::string, std::string> splitpath(const std::string &path)
{
    std::string t = path;
    for (char &c : t)
        if (c == '/')
            c = '\\';
    if (size_t colon = t.find(':'); colon != std::string::npos)
        t.erase(0, colon + 1);
    if (size_t slash = t.rfind('\\'); slash != std::string::npos)
        t.erase(0, slash + 1);
    const size_t dot = t.rfind('.');
    if (dot == std::string::npos)
        return {t, ""};
    return {t.substr(0, dot), t.substr(dot)};
}

static std::string cut(const std::string &text, size_t longest)
{
    return text.size() > longest ? text.substr(0, longest) + ".." : text;
}

void addentry(bool isdir, const std::string &name)
{
    auto [base, ext] = splitpath(name);
    dirrec &e = selector.dirlist[selector.dircount++];
    e.isdir = isdir;
    e.name = name;
    // Either kind is at most 78 characters: 74 or 76, the two dots, and a directory's brackets.
    e.caption = isdir ? "<" + (name == ".." ? name : cut(base + ext, 74)) + ">" : cut(base + ext, 76);
}

void rereaddirectory()
{
    const int was = selector.seltop + selector.selcursor;
    const std::string name = was < selector.dircount ? selector.dirlist[was].name : "";
    readdirectory();
    int at = 0;
    for (int i = 0; i < selector.dircount; i++)
        if (selector.dirlist[i].name == name)
            at = i;
    const int maxtop = std::max(0, selector.dircount - selector.listrows);
    // The cursor keeps its row unless the list's ends forbid it: entry 30 of 40, row 5, 20 rows
    // shown gives top 20, row 10. A name that is gone leads to entry 0.
    selector.seltop = uint16_t(std::clamp(at - selector.selcursor, 0, maxtop));
    selector.selcursor = uint8_t(at - selector.seltop);
}

// Directories first; then by caption, upper-cased, byte by byte. Captions
// keep their brackets, so ".." lands among directory names by its dots.
bool entrybefore(const dirrec &a, const dirrec &b)
{
    if (a.isdir != b.isdir)
        return a.isdir;
    const std::string x = upcasestr(a.caption), y = upcasestr(b.caption);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
        return uint8_t(p) < uint8_t(q);
    });
}

// Quicksort with Hoare partitioning around a copy of the middle entry; not
// stable, so entries with equal captions end as it leaves them.
void sortentries(int32_t lo, int32_t hi)
{
    dirrec *list = selector.dirlist.get();
    // A copy, since the swaps may move the middle entry. It is read before any range check, so lo
    // must not exceed hi.
    const dirrec pivot = list[(lo + hi) / 2];
    int32_t i = lo, j = hi;
    do {
        while (entrybefore(list[i], pivot))
            i++;
        while (entrybefore(pivot, list[j]))
            j--;
        if (i <= j) {
            std::swap(list[i], list[j]);
            i++;
            j--;
        }
    } while (i <= j);
    if (lo < j)
        sortentries(lo, j);
    if (i < hi)
        sortentries(i, hi);
}
