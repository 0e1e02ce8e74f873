#pragma once

#include <memory>

#include "db/pool.h"
#include "overlay/dismiss_history.h"
#include "overlay/manager.h"
#include "scheduler/signal.h"

namespace tirvel {

class NowBoard;

// The one shared application state, created at start-up and never replaced; each member guards itself.
struct AppState {
    std::shared_ptr<db::Pool> db;
    std::shared_ptr<OverlayManager> overlay;
    std::shared_ptr<SchedulerChannel> scheduler_tx;
    std::shared_ptr<DismissHistory> dismiss_history;
    // What the tray and the settings page show of the program's state (app/now.h).
    std::shared_ptr<NowBoard> now;
};

}  // namespace tirvel
