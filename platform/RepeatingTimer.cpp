#include "platform/RepeatingTimer.h"

#include <QTimer>

RepeatingTimer::RepeatingTimer() = default;

RepeatingTimer::~RepeatingTimer() = default;

void RepeatingTimer::Start(std::chrono::milliseconds period, std::function<void()> call) {
    // A fresh timer each time, so no call of the last Start is left connected.
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(call));
    timer->start(period);
}
