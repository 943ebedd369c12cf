#pragma once

class QWidget;
class TFrm_Main;

// The openers of the maintenance dialogs: each creates its dialog, shows it modally and deletes it when it closes.
void OpenPrintCfgList(QWidget* owner); // "打印样式配置"
// "在线升级": a finished download ends the program through the window's exit command (no question: the updater
// waits).
void OpenUpdateVersion(TFrm_Main* window);
void OpenAbout(QWidget* owner); // "关于我们"
