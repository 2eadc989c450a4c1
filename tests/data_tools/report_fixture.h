#pragma once

// The results fixture of the report tests, and a file writer.

#include <fstream>
#include <string>

// Three images, times in table order Varnel, Dorvik, sTessal, Tessal,
// Quelto, Mirran. Good runs per image (failed runs):
//   image 1: {0.5 1 1.5} {1 2 2.5} {2 3} (1) {3 4 5} {5} (2) {6 6.5 7}
//   image 2: {2 2.5 3} {3 4 5} {5 6 7} {6 8 9} {} (3) {10 11 12}
//   image 3: {1} {1} {1} {2} {} (1) {1}
// Images 2 and 3 have the same size but not the same foreground count.
inline const char* const kFixture =
    "1.000000,2.000000,3.000000,4.000000,5.000000,6.000000,10,20,50,1\n"
    "0.500000,2.500000,nan,3.000000,-nan,7.000000,10,20,50,1\n"
    "2.000000,4.000000,6.000000,8.000000,-nan,12.000000,30,40,600,2\n"
    "1.000000,1.000000,1.000000,2.000000,nan,1.000000,30,40,700,3\n"
    "not,a,results,line\n"
    "1.5,1.0,2.0,5.0,nan,6.5,10,20,50\n"
    "1.500000,1.000000,2.000000,5.000000,nan,6.500000,10,20,50,1\r\n"
    "3.000000,3.000000,5.000000,9.000000,nan,11.000000,30,40,600,2\n"
    "2.500000,5.000000,7.000000,6.000000,nan,10.000000,30,40,600,2\n";

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
