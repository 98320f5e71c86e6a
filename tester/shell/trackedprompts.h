/*
 * Forwards each dialog call unchanged to its target Prompts while counting the calls in progress,
 * so dialogOpen reports whether any dialog is showing. The count is a depth rather than a flag, so
 * a dialog raised while another is open leaves dialogOpen true until both have returned.
 */
#pragma once

#include "prompts.h"

// Passes every dialog on to the Prompts that answers them and knows whether
// one is open, so that nothing arriving meanwhile (a record handed over by a
// second start) changes what the dialog works on.
class TrackedPrompts : public Prompts
{
public:
    explicit TrackedPrompts(Prompts *target)
        : target(target)
    {
    }
    // Swapping the target leaves depth alone; a call already running finishes with the target it
    // started with.
    void setTarget(Prompts *answering) { target = answering; }
    bool dialogOpen() const { return depth > 0; }

    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        Open open(depth);
        target->information(parent, title, text);
    }
    void warning(QWidget *parent, const QString &title, const QString &text) override
    {
        Open open(depth);
        target->warning(parent, title, text);
    }
    void critical(QWidget *parent, const QString &title, const QString &text) override
    {
        Open open(depth);
        target->critical(parent, title, text);
    }
    bool question(QWidget *parent, const QString &title, const QString &text) override
    {
        Open open(depth);
        return target->question(parent, title, text);
    }
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
        QString *selectedFilter = nullptr) override
    {
        Open open(depth);
        return target->saveFileName(parent, caption, dir, filter, selectedFilter);
    }
    QString openFileName(
        QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override
    {
        Open open(depth);
        return target->openFileName(parent, caption, dir, filter);
    }
    bool print(QWidget *parent, QPrinter *printer) override
    {
        Open open(depth);
        return target->print(parent, printer);
    }

private:
    // Raises depth on entry and lowers it in its destructor, so the count is restored on every
    // return path, including an exception thrown by the target.
    struct Open {
        explicit Open(int &depth)
            : depth(depth)
        {
            ++depth;
        }
        ~Open() { --depth; }
        int &depth;
    };
    Prompts *target;
    int depth = 0;
};
