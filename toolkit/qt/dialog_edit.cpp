#include "dialog_edit.h"

DialogEdit::DialogEdit(QWidget* parent, bool digitsOnly)
    : QLineEdit(parent), m_rule(new EditInputRule(this)) {
    m_rule->SetDigitsOnly(digitsOnly);
    setValidator(m_rule);
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_rule->SetCurrentText(text); });
}

void DialogEdit::SetProgramText(const QString& text) {
    m_rule->SetCurrentText(text);
    setText(text);
}
