// The program folder: where options/options.ini, the endpoint settings, the default package
// path and temp.xls live. Per user by the XDG rules ($XDG_DATA_HOME/tessaloom, else
// ~/.local/share/tessaloom); on Windows beside the program, or %LOCALAPPDATA%\Tessaloom where
// that folder cannot be written (Program Files). The environment variable TESSALOOM_HOME or the
// --home option moves it, so that tests never touch a real home. No trailing "/".
#pragma once

#include <string>

namespace tessaloom {

std::string ProgramFolder();
// Overrides the folder for the rest of the process (the --home option); an empty folder
// removes the override.
void SetProgramFolder(const std::string& folder);

}  // namespace tessaloom
