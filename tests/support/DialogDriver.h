#pragma once
// Runs a dialog's real modal loop in a test and drives it from inside: the script
// runs once the window is up, and the window is closed after it if still open.

#include <QString>

#include <functional>

class CDialog;
class QWidget;

int RunModal(CDialog& dialog, const std::function<void(QWidget* window)>& script);

// Runs action once the next modal window other than current opens (within timeoutMs);
// it gets that window. Use before the click that opens a nested dialog.
void WhenModalOpens(const QWidget* current, std::function<void(QWidget* window)> action, int timeoutMs = 5000);

QWidget* ControlOf(QWidget* window, int id);
QString TextOf(QWidget* window, int id);
