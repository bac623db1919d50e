// An edit field of a dialog: a line edit whose typing obeys the field's input rule.
#pragma once

#include "edit_input_rule.h"

#include <QLineEdit>

class DialogEdit : public QLineEdit {
public:
    DialogEdit(QWidget* parent, bool digitsOnly);

    // The program's own texts are shown whole, whatever the limit.
    void SetProgramText(const QString& text);
    void SetLimit(int units) { m_rule->SetLimit(units); }

private:
    EditInputRule* m_rule;
};
