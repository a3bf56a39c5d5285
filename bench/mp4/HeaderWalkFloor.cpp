// The floor of any MP4 tag reader as a whole process, to time against `sorvane-cli tags`
// on the same folder: list the folder, and for each .m4a file open it, read the header of
// each top-level atom, read the movie whole, close. Prints the number of files walked.
//
//   mp4_header_walk FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mp4_header_walk FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".m4a") == 0) names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    long walked = 0, bytes = 0;
    std::vector<uint8_t> moov;
    for (const std::string& n : names) {
        const int fd = ::open((folder + "/" + n).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        bytes += sorv::bench::WalkMp4Headers(fd, moov);
        ::close(fd);
        ++walked;
    }
    std::printf("%ld files, %ld movie bytes\n", walked, bytes);
    return 0;
}
