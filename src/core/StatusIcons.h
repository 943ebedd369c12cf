#pragma once

#include <QIcon>

// The program's own pictures, vector images shipped in its resources (src/forms/icons), sharp at any size and
// screen scale: run-log status pictures (24 x 24), tool-bar pictures (32 x 32) and the program's icon.
namespace StatusIcons {
QIcon billStatus(int index); // indexes 0, 4, 5, 7, 8, 9, 10 are used; any other shows picture 0
QIcon mainLarge(int index);  // indexes 0, 1, 5, 7, 8, 9, 10, 11 are used; any other gives no picture
QIcon application();
} // namespace StatusIcons
