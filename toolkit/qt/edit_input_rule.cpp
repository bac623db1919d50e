#include "toolkit/qt/edit_input_rule.h"

#include <algorithm>

QValidator::State EditInputRule::validate(QString& input, int& position) const {
    const qsizetype allowed = std::max<qsizetype>(m_limit, m_current.size());
    if (input.size() > allowed) {
        // What was just typed or pasted ends at the cursor; the part beyond the limit is cut
        // off, as the edit control cuts a paste.
        const qsizetype excess = std::min<qsizetype>(input.size() - allowed, position);
        input.remove(position - excess, excess);
        position -= static_cast<int>(excess);
    }
    return input.size() > allowed ? Invalid : Acceptable;
}
