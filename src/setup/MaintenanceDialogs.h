#pragma once

class QWidget;

// The openers of the maintenance dialogs: each creates its dialog, shows it modally and deletes it when it closes.
void OpenPrintCfgList(QWidget* owner);  // "打印样式配置"
void OpenUpdateVersion(QWidget* owner); // "在线升级"
void OpenAbout(QWidget* owner);         // "关于我们"
