// A dialog with the user list (frmListUsers, frmDeleteUser) loaded for the module's logged-in
// user until its list is painted, once per iteration: the list figures of the file's own record
// set and of the keeper run the same loop.
#pragma once

#include "bench/BenchSupport.h"
#include "bench/ListTiming.h"
#include "ui/MainForm.h"

#include <benchmark/benchmark.h>

#include <QAbstractItemView>

namespace tallowick::bench {

template <typename Form>
void TimeFormList(benchmark::State& state, AccessModule& module, const QuietWindowing& windowing) {
    MainForm main(module);
    main.show();
    {
        Form probe(module, &main);
        if (probe.template findChild<QAbstractItemView*>(QStringLiteral("lbxUserList")) == nullptr) {
            state.SkipWithError("the dialog has no list lbxUserList");
            return;
        }
    }
    for (auto _ : state) {
        state.SetIterationTime(TimeUntilPainted([&](QDialog*& shown) {
            Form form(module, &main);
            shown = &form;
            form.ShowModal();
        }));
    }
    if (windowing.boxes != 0) {
        state.SkipWithError("the dialog showed a box");
    }
}

} // namespace tallowick::bench
