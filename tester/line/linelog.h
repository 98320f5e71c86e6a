#pragma once

#include <QLoggingCategory>

// Starts, refusals, states and peers of the line interfaces.
Q_DECLARE_LOGGING_CATEGORY(lcLine)
