// The activity-log lines of a generation run, each without its leading DateTimeText() (the
// caller puts it in front) and with its CR LF. GBK.
#pragma once

#include <string>

namespace tessaloom {

// Worker loop.
std::string LineW1(int thread, int row, int total, const std::string& name);
std::string LineW4(int thread, int row, int total);
std::string LineW5(int thread, int row, int total);
std::string LineW6(int thread, int row, int total);
std::string LineW7(int thread, int row, int total);
std::string LineW8(int thread, int row, int total);
// Fetch with credential rotation.
std::string LineW2(int thread, int row);
std::string LineW3(int thread, int row);
// Description pictures (i of c).
std::string LineP1(int thread, int row, int total, int i, int c);
std::string LineP2(int thread, int row, int total, int i, int c);
std::string LineP3(int thread, int row, int total, int i, int c);
std::string LineP4(int thread, int row, int total, int i, int c);
std::string LineP5(int thread, int row, int total, int i, int c);
// Main and property pictures.
std::string LineP6(int row, int total);
std::string LineP7(int i, int c);
std::string LineP8(int row, int total);
std::string LineP9(int row, int total);
std::string LineP10(int i, int c);
std::string LineP11(int row, int total);
// Run control.
std::string LineRemovedEmptyIds(int rowsLeft);
std::string LineRunComplete(int thread, int lastRow, int total, int success, int failure);
std::string LinePackageWritten();
std::string LinePackageWriteFailed(const std::string& savePath);

}  // namespace tessaloom
