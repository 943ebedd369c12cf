#pragma once

class QWidget;

// Opens "打印通道配置" modally over owner and deletes it once it has closed and its jobs have ended.
void OpenPrintWayList(QWidget* owner);
