#pragma once

#include "ScriptedWorker.h"
#include "TestWindow.h"

#include <memory>

// A test window whose worker is a ScriptedWorker; `worker` is pointed at it so the test can
// script and inspect it while the window lives. With `holdStart` the worker waits to be let
// into its loop.
inline std::unique_ptr<TestWindow> makeScriptedWindow(ScriptedWorker *&worker, bool holdStart = false)
{
    return std::make_unique<TestWindow>([&worker, holdStart] {
        auto made = std::make_unique<ScriptedWorker>();
        made->holdStart = holdStart;
        worker = made.get();
        return std::unique_ptr<ImageThread>(std::move(made));
    });
}
