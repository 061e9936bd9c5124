// Writes a few lines through the debugger output, for LogDebugoutTest.

#include "LogHandler.h"
#include "LogOutputDebugout.h"

int main() {
    static vorn::CLogOutputDebugout debugger;
    vorn::CLogHandler* logger = vorn::getLogHandler();
    if (!logger->addOutput("VORN_SDK_LOG", &debugger)) return 2;
    logger->setFormat("%P %M");
    logger->removeLevels(0xFFFFFFFFu);
    logger->addLevels(vorn::LEVEL_ERROR | vorn::LEVEL_INFO);
    VEX_LOG_INFO("child line %d", 1);
    VEX_LOG_DEBUG("masked");
    VEX_LOG_ERROR("wide %s", L"text");
    return 0;
}
