/*
 * Turns the argument list into an SCommandLine by looking commands up in the command table, and
 * builds the usage texts from that table's synopses, summaries and details. ParseCommandLine first
 * routes help requests, then joins a group word with the next argument into a two-word command
 * name, then walks the remaining arguments. Options go through TakeOption, which writes into
 * SCommandLine fields through the member pointers the table's rules hold; everything else becomes
 * a word in m_files, which CheckWords and the command's own check then judge. Once the command is
 * known, help asked before "--" wins over option and word errors.
 */
#include "cli/command_line.h"

#include "cli/command_table.h"

#include <algorithm>

namespace {

// True when name is the first word of commands of two words ("dest").
bool IsGroupName(const std::string& name)
{
    const std::vector<SCommandSpec>& commands = Commands();
    return std::any_of(commands.begin(), commands.end(), [&name](const SCommandSpec& spec) {
        // The trailing space makes only a whole first word count: "dest" matches "dest add", but
        // "de" does not, and neither does a one-word command's own name.
        return spec.m_name.starts_with(name + " ");
    });
}

// text with each line after the first indented by indent spaces.
std::string Indented(const std::string& text, std::size_t indent)
{
    // For text "a\nb\n" and indent 3 the loop gives "a\n   b\n   ", and the resize below drops the
    // last three spaces.
    std::string result;
    for (char c : text) {
        result += c;
        if (c == '\n')
            result.append(indent, ' ');
    }
    // No indent behind the last line end.
    if (!text.empty() && text.back() == '\n')
        result.resize(result.size() - indent);
    return result;
}

const std::string kUsagePrefix = "usage: pellmar ";
const std::string kMorePrefix = "       pellmar ";

// The summary behind the command's name, the names of all commands standing in one column.
std::string SummaryLine(const SCommandSpec& spec)
{
    // column is the longest command name plus two, recomputed on each call: with a longest name of
    // 9 characters, column is 11, so "keys" gets 7 spaces and the summary's later lines are
    // indented by 11.
    std::size_t column = 0;
    for (const SCommandSpec& each : Commands())
        column = std::max(column, each.m_name.size() + 2);
    std::string line = spec.m_name;
    line.append(column - spec.m_name.size(), ' ');
    return line + Indented(spec.m_summary, column);
}

// Takes "--name value", "--name=value" or a flag at arguments[next]; advances next past it.
bool TakeOption(const OptionRules& rules, const std::vector<std::string>& arguments,
                std::size_t& next, SCommandLine& command, std::string& error)
{
    // The name is everything before the first '=', so "--out=a=b" looks up "--out" with the value
    // "a=b".
    const std::string& argument = arguments[next++];
    const std::string::size_type equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    auto rule = rules.find(name);
    if (rule == rules.end()) {
        error = "unknown option " + name;
        return false;
    }
    // m_flag is tried first, then m_optional, and m_value only when neither is set.
    if (rule->second.m_flag) {
        if (equals != std::string::npos) {
            error = name + " takes no value";
            return false;
        }
        command.*rule->second.m_flag = true;
        return true;
    }
    std::string value;
    if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
    } else if (next < arguments.size()) {
        value = arguments[next++];
    } else {
        error = name + " needs a value";
        return false;
    }
    // An optional-valued option takes an empty value, so "--ftp=" stores an empty string that
    // clears the setting, while an m_value option refuses it.
    if (rule->second.m_optional) {
        command.*rule->second.m_optional = value;
        return true;
    }
    if (value.empty()) {
        error = name + " needs a value";
        return false;
    }
    command.*rule->second.m_value = value;
    return true;
}

// Commands that take a fixed list of words (NAME URL), and how they are named in the error.
bool CheckWords(const SCommandSpec& spec, const SCommandLine& command, std::string& error)
{
    // A one-word command without m_words takes any number of words (files); a two-word command
    // without m_words takes none.
    if (spec.m_words.empty() && spec.m_name.find(' ') == std::string::npos)
        return true;
    // The count is one more than the spaces in m_words: "NAME URL" wants exactly 2 words.
    const std::size_t wanted =
        spec.m_words.empty() ? 0 : 1 + std::count(spec.m_words.begin(), spec.m_words.end(), ' ');
    if (command.m_files.size() == wanted)
        return true;
    error =
        wanted == 0 ? spec.m_name + " takes no argument" : spec.m_name + " needs " + spec.m_words;
    return false;
}

bool IsHelpOption(const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

// True when an option before "--" asks for help.
bool HasHelpOption(const std::vector<std::string>& arguments)
{
    // After "--" a "-h" is a file name and asks for nothing.
    auto end = std::find(arguments.begin(), arguments.end(), "--");
    return std::any_of(arguments.begin(), end, IsHelpOption);
}

// "help [COMMAND]": the usage of all commands or of the one named.
std::optional<SCommandLine> HelpAsked(const std::vector<std::string>& topic, std::string& error)
{
    SCommandLine command;
    if (topic.size() > 1) {
        error = "help takes one COMMAND";
        return std::nullopt;
    }
    if (!topic.empty()) {
        if (!CommandNamed(topic[0]) && !IsGroupName(topic[0])) {
            error = "unknown command " + topic[0];
            return std::nullopt;
        }
        command.m_helpTopic = topic[0];
    }
    return command;
}

} // namespace

std::optional<SCommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                             std::string& error)
{
    error.clear();
    if (arguments.empty()) {
        error = "a command is needed";
        return std::nullopt;
    }
    // For "help" the rest is the topic; "help --help" or "help x -h" turns into the topic "help"
    // itself.
    if (arguments[0] == "help" || IsHelpOption(arguments[0])) {
        const std::vector<std::string> topic(arguments.begin() + 1, arguments.end());
        return HelpAsked(HasHelpOption(topic) ? std::vector<std::string> {"help"} : topic, error);
    }
    // A command of two words ("dest add") is named by the first two arguments.
    std::size_t words = 1;
    std::string name = arguments[0];
    if (IsGroupName(name)) {
        if (arguments.size() < 2) {
            error = name + " needs a command: see pellmar help " + name;
            return std::nullopt;
        }
        // "dest -h" gives the whole group's usage before the second word could be reported
        // unknown.
        if (IsHelpOption(arguments[1]))
            return HelpAsked({name}, error);
        name += " " + arguments[1];
        words = 2;
    }
    const SCommandSpec* spec = CommandNamed(name);
    if (!spec) {
        error = "unknown command " + name;
        return std::nullopt;
    }
    // Checked before options are read, so an unknown option or a wrong word count beside --help
    // does not fail.
    if (HasHelpOption(arguments))
        return HelpAsked({spec->m_name}, error);
    SCommandLine command;
    command.m_command = spec->m_name;
    const OptionRules& rules = spec->m_options;
    bool optionsEnded = false;
    // next starts after the one or two command words; TakeOption advances it by one or two itself.
    for (std::size_t next = words; next < arguments.size();) {
        const std::string& argument = arguments[next];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            ++next;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (!TakeOption(rules, arguments, next, command, error))
                return std::nullopt;
        } else {
            command.m_files.push_back(argument);
            ++next;
        }
    }
    // The word count is checked first; the command's own m_check runs only when it is set and the
    // count fits.
    if (!CheckWords(*spec, command, error) || (spec->m_check && !spec->m_check(command, error)))
        return std::nullopt;
    return command;
}

std::string UsageText()
{
    std::string text;
    // The first synopsis gets kUsagePrefix, later ones kMorePrefix of the same 15 characters, so
    // every synopsis and its continuation lines start in one column.
    for (const SCommandSpec& spec : Commands())
        text += (text.empty() ? kUsagePrefix : kMorePrefix) +
                Indented(spec.m_synopsis, kUsagePrefix.size()) + "\n";
    text += "\n";
    for (const SCommandSpec& spec : Commands())
        text += SummaryLine(spec);
    return text + "\n"
                  "pellmar help COMMAND (or pellmar COMMAND --help) shows its options.\n"
                  "Exit status: 0 done, 1 failed, 2 wrong usage, 3 a key did not match the\n"
                  "one recorded or asked for, 75 another writer holds the data folder (the\n"
                  "window program or another command; try again once it has ended).\n";
}

std::string CommandUsageText(const std::string& topic)
{
    const SCommandSpec* spec = CommandNamed(topic);
    // A name that is a command is shown as that command; only a name that is solely a group lists
    // each member's usage, joined by one extra line break.
    if (!spec && IsGroupName(topic)) {
        // Every command of the group, one after the other.
        std::string text;
        for (const SCommandSpec& each : Commands()) {
            if (each.m_name.starts_with(topic + " "))
                text += (text.empty() ? "" : "\n") + CommandUsageText(each.m_name);
        }
        return text;
    }
    if (!spec)
        return {};
    std::string text = kUsagePrefix + Indented(spec->m_synopsis, kUsagePrefix.size()) + "\n\n" +
                       SummaryLine(*spec);
    if (!spec->m_details.empty())
        text += spec->m_details;
    return text;
}
