#pragma once

class QMainWindow;

// The application's main form (the main window once it exists; none before).
QMainWindow* ApplicationMainForm();
void SetApplicationMainForm(QMainWindow* window);

// Enables or disables the items of the main form's main menus over three levels (deeper items untouched).
// Does nothing without a main form.
void SetMainMenuEnabled(bool enabled);
