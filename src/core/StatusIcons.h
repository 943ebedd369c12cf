#pragma once

#include <QIcon>

// The program's own pictures, drawn at run time: run-log status pictures (24 x 24) and tool-bar pictures (32 x 32).
namespace StatusIcons {
QIcon billStatus(int index); // indexes 0, 4, 5, 7, 8, 9, 10 are used
QIcon mainLarge(int index);  // indexes 0, 1, 5, 7, 8, 9, 10, 11 are used
QIcon application();
} // namespace StatusIcons
