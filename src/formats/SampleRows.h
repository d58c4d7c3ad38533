#pragma once

#include <QList>
#include <QStringList>

// Rows of text values read from a source to learn its columns and formats.
using TSampleRows = QList<QStringList>;
