#pragma once

#include "ScriptedWorker.h"
#include "TestWindow.h"

#include <memory>

// A test window whose worker is a ScriptedWorker; `worker` is pointed at it so the test can
// script and inspect it while the window lives.
inline std::unique_ptr<TestWindow> makeScriptedWindow(ScriptedWorker *&worker)
{
    return std::make_unique<TestWindow>([&worker] {
        auto made = std::make_unique<ScriptedWorker>();
        worker = made.get();
        return std::unique_ptr<ImageThread>(std::move(made));
    });
}
