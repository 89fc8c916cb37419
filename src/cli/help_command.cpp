/*
 * Prints the general usage text, or that of the one command given as the help topic, or the
 * program's version line.
 */
#include "cli/command_support.h"
#include "cli/commands.h"
#include "version.h"

#include <iostream>

int RunHelp(const SCommandLine& command)
{
    std::cout << (command.m_helpTopic.empty() ? UsageText()
                                              : CommandUsageText(command.m_helpTopic));
    return kExitSuccess;
}

int RunVersion(const SCommandLine&)
{
    std::cout << "pellmar " << kPellmarVersion << "\n";
    return kExitSuccess;
}
