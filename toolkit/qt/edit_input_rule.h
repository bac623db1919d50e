// What an edit field lets a person type: at most a number of characters (UTF-16 units) and,
// for number fields, digits only. Like the Windows edit control, the rule binds typing and
// pasting only: a text the program sets is shown whole, and a person may still shorten an
// over-long text or delete from it.
#pragma once

#include <QString>
#include <QValidator>

class EditInputRule : public QValidator {
public:
    explicit EditInputRule(QObject* parent) : QValidator(parent) {}

    void SetLimit(int limit) { m_limit = limit; }
    void SetDigitsOnly(bool digitsOnly) { m_digitsOnly = digitsOnly; }
    // The text the field holds now; a change is judged against it.
    void SetCurrentText(const QString& text) { m_current = text; }

    State validate(QString& input, int& position) const override;

private:
    int m_limit = 32767; // an edit control's limit until one is set
    bool m_digitsOnly = false;
    QString m_current;
};
