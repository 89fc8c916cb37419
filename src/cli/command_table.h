#pragma once

#include "cli/command_line.h"

#include <map>
#include <string>
#include <vector>

// An option sets a text (--name VALUE), a flag (--name) or a text that may be empty (--name=);
// one of the three members is set.
struct SOptionRule {
    std::string SCommandLine::*m_value = nullptr;
    bool SCommandLine::*m_flag = nullptr;
    std::optional<std::string> SCommandLine::*m_optional = nullptr;
};

using OptionRules = std::map<std::string, SOptionRule>;

// One command of the `pellmar` program: a new command is one row of Commands() and its run
// function. The synopsis follows "pellmar "; its further lines are indented to stand under its
// first word.
struct SCommandSpec {
    std::string m_name; // one word, or two for a command of a group ("dest add")
    int (*m_run)(const SCommandLine& command);
    // What the options and words must be beyond their count (null: anything the options allow);
    // false, with error set to what is wrong.
    bool (*m_check)(const SCommandLine& command, std::string& error);
    OptionRules m_options;
    std::string m_synopsis;
    std::string m_summary;
    std::string m_details;
    // The words a command of two words takes, as its synopsis names them ("NAME URL").
    std::string m_words {};
};

// Every command, in the order the usage lists them.
const std::vector<SCommandSpec>& Commands();

// The command called name ("keygen", "dest add"); null when there is none.
const SCommandSpec* CommandNamed(const std::string& name);

// Runs the command that command names; its exit status.
int RunCommand(const SCommandLine& command);
