// Puts a new folder in place of an installed one in one step, so that whoever looks at the
// installed path finds either the old tree or the new one, whole, and never nothing:
//
//   aurelith-treeswap <new> <installed> [--marker NAME]
//
// With no folder at <installed>, <new> is renamed to it. Otherwise the two are exchanged
// (renameat2 with RENAME_EXCHANGE): the new tree is installed and the old one now lies at <new>,
// for the caller to remove once it likes. With --marker, both folders must hold a file of that
// name (a tree this tool may replace, and one meant to replace it). Both must lie on one file
// system. Exit 0 when done; 1, with the reason and nothing changed, when refused or failed;
// 2 on bad arguments.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace
{
int usage()
{
    std::fprintf (stderr, "usage: aurelith-treeswap <new> <installed> [--marker NAME]\n");
    return 2;
}

int refuse (const std::string& reason)
{
    std::fprintf (stderr, "aurelith-treeswap: %s\n", reason.c_str());
    return 1;
}

bool isFolder (const std::string& path)
{
    struct stat status {};
    return ::lstat (path.c_str(), &status) == 0 && S_ISDIR (status.st_mode);
}

bool exists (const std::string& path)
{
    struct stat status {};
    return ::lstat (path.c_str(), &status) == 0;
}

bool holdsMarker (const std::string& folder, const std::string& marker)
{
    struct stat status {};
    return ::lstat ((folder + "/" + marker).c_str(), &status) == 0 && S_ISREG (status.st_mode);
}
} // namespace

int main (int argc, char** argv)
{
    std::string marker;
    std::string paths[2];
    int positional = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--marker" && i + 1 < argc && argv[i + 1][0] != 0)
            marker = argv[++i];
        else if (! arg.empty() && arg[0] != '-' && positional < 2)
            paths[positional++] = arg;
        else
            return usage();
    }
    if (positional != 2)
        return usage();
    const auto& fresh = paths[0];
    const auto& installed = paths[1];

    if (! isFolder (fresh))
        return refuse (fresh + " is not a folder");
    if (! marker.empty() && ! holdsMarker (fresh, marker))
        return refuse (fresh + " holds no " + marker + ": not a tree to install");

    if (! exists (installed))
    {
        if (::renameat2 (AT_FDCWD, fresh.c_str(), AT_FDCWD, installed.c_str(), RENAME_NOREPLACE) != 0)
            return refuse ("cannot move " + fresh + " to " + installed + ": " + std::strerror (errno));
        std::printf ("installed %s\n", installed.c_str());
        return 0;
    }

    if (! isFolder (installed))
        return refuse (installed + " is not a folder");
    if (! marker.empty() && ! holdsMarker (installed, marker))
        return refuse ("not replacing " + installed + ": it holds no " + marker);
    if (::renameat2 (AT_FDCWD, fresh.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) != 0)
        return refuse ("cannot exchange " + fresh + " and " + installed + ": " + std::strerror (errno));
    std::printf ("installed %s; the tree it replaced is at %s\n", installed.c_str(), fresh.c_str());
    return 0;
}
