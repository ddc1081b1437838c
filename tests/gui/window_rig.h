// SPDX-License-Identifier: Apache-2.0
// A console on the fake engine with its window, in a fresh program folder.
// Workers are not started: Drain() runs EventWorker's and PromptPlayer's work.
#pragma once

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fake_messages.h"
#include "fakes.h"
#include "ivr_console.h"
#include "ivr_dlg.h"
#include "ui_ivr_dlg.h"

namespace ivr::test {

struct WindowRig {
    explicit WindowRig(std::string ports = "OOSS", bool trayAvailable = false, bool failOpen = false,
                       const char* tree = "[Template] \r\n0=/v/root.wav\r\n1=/v/one.wav\r\n")
        : engine(std::move(ports)) {
        std::ofstream(folder + "LC_IVR.ini", std::ios::binary) << tree;
        if (failOpen)
            engine.FailOpen(LC_ERR_NO_CARD);
        console = std::make_unique<IvrConsole>(
            IvrConsole::Deps{engine, scheduler, clock, messages, folder, folder + "profile/ivrdesk.ini"});
        window::WindowOptions options;
        options.programFolder = folder;
        options.trayAvailable = trayAvailable;
        options.runWorkers = false;
        dlg = std::make_unique<window::CIvrDlg>(*console, messages, options);
        dlg->Initialise();
    }
    ~WindowRig() {
        dlg.reset();
        console->Close();
    }

    void Drain() {
        while (console->Calls().RunNextEvent() || console->Calls().PlayNext()) {
        }
    }
    void Raise(uint16_t code, int channel, uintptr_t value) {
        engine.Raise(code, static_cast<uint16_t>(channel), value);
    }
    // EVT_CALLER_ID on a channel with a record of these texts (cut to fit).
    void RaiseCallerId(int channel, const char* number, const char* name, const char* time) {
        CallerIdRecord record{};
        std::snprintf(record.number, sizeof record.number, "%s", number);
        std::snprintf(record.name, sizeof record.name, "%s", name);
        std::snprintf(record.time, sizeof record.time, "%s", time);
        Raise(EVT_CALLER_ID, channel, reinterpret_cast<uintptr_t>(&record));
    }
    // The list text of a row and column, as shown.
    QString Text(int row, int column) const {
        const auto& model = dlg->Model();
        return model.data(model.index(row, column)).toString();
    }
    // Message boxes with the given text so far.
    int Shown(const std::string& text) const {
        int n = 0;
        for (const auto& m : messages.All())
            n += m.text == text ? 1 : 0;
        return n;
    }

    QTemporaryDir home;
    std::string folder = home.path().toStdString() + "/";
    FakeEngine engine;
    ManualScheduler scheduler;
    ManualClock clock;
    FakeMessages messages;
    std::unique_ptr<IvrConsole> console;
    std::unique_ptr<window::CIvrDlg> dlg;
};

} // namespace ivr::test
