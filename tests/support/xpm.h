/*
 * xpm.h — icons for the tests' resources: a square of one colour inside a
 * transparent border of two pixels, in XPM text, so that an icon drawn over
 * a window shows which pixels it covers and which it leaves to the window.
 */
#ifndef TESTS_SUPPORT_XPM_H
#define TESTS_SUPPORT_XPM_H

#include <string>
#include <vector>

namespace testxpm {

struct Xpm {
    std::vector<std::string> lines;
    std::vector<const char*> ptrs;
    Xpm(int size, const char* color) {
        lines.push_back(std::to_string(size) + " " + std::to_string(size) + " 2 1");
        lines.push_back(". c None");
        lines.push_back(std::string("X c ") + color);
        for (int y = 0; y < size; ++y) {
            std::string row(size_t(size), 'X');
            for (int x = 0; x < size; ++x)
                if (x < 2 || y < 2 || x >= size - 2 || y >= size - 2) row[size_t(x)] = '.';
            lines.push_back(row);
        }
        for (const auto& l : lines) ptrs.push_back(l.c_str());
    }
};

}  // namespace testxpm

#endif
