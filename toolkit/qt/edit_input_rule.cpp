#include "edit_input_rule.h"

#include <algorithm>

namespace {

qsizetype NonDigits(const QString& text) {
    return std::count_if(text.begin(), text.end(),
                         [](QChar c) { return c < QLatin1Char('0') || c > QLatin1Char('9'); });
}

} // namespace

QValidator::State EditInputRule::validate(QString& input, int&) const {
    if (input.size() > m_limit && input.size() > m_current.size())
        return Invalid;
    if (m_digitsOnly && NonDigits(input) > NonDigits(m_current))
        return Invalid;
    return Acceptable;
}
