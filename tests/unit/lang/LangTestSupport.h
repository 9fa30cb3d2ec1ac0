#ifndef TESTS_LANG_LANGTESTSUPPORT_H
#define TESTS_LANG_LANGTESTSUPPORT_H

#include <lang/Object>
#include <string>

// A regular expression matching exactly the C library's assertion line for the given
// source path, line, function signature and condition.
inline std::string assertionText(const std::string& path, int line, const std::string& function,
                                 const std::string& condition)
{
    const std::string text = path + ":" + std::to_string(line) + ": " + function + ": Assertion `" + condition +
                             "' failed.";
    std::string regex;
    for (char c : text)
    {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            regex += '\\';
        regex += c;
    }
    return regex;
}

// A reference-counted object that keeps a count of live instances.
class Counted : public lang::Object
{
public:
    explicit Counted(int* alive) : m_alive(alive) { ++*m_alive; }
    ~Counted() override { --*m_alive; }

private:
    int* m_alive;
};

#endif
