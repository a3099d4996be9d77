#include <string>
#include <vector>

#include "commands.h"
#include "web/web_client.h"

int main(int argc, char** argv) {
    tessaloom::InitWebGlobal();
    return tessaloom::RunCliProgram(std::vector<std::string>(argv + 1, argv + argc));
}
