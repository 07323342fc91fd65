#pragma once
// The update sequence on the headless loop, recording what a person would have seen: every
// log line, every message box, the buttons' changes and the window closing, in one timeline,
// plus every progress bar setting. Message boxes act as modal ones do: the refresh timer goes
// on ticking while one is open.

#include <functional>
#include <string>
#include <vector>

#include "app/headless/headless_dialog.h"

class CSequenceRecorder : public CHeadlessDialog {
public:
    struct Progress {
        int upper;
        int position;
    };

    using CHeadlessDialog::CHeadlessDialog;

    std::vector<std::string> timeline;
    std::vector<std::string> captions;
    std::vector<std::string> boxTexts;
    std::vector<Progress> progress;
    int boxes = 0;

    bool autoExec = true;  // press "EXEC UPDATE" as soon as it is enabled
    int ticksWhileBoxOpen = 3;
    std::function<void(CSequenceRecorder&)> onIdle;
    std::function<void(CSequenceRecorder&, const std::string&)> onLine;

protected:
    void OnLogLine(const std::string& text) override {
        timeline.push_back(text);
        if (onLine) onLine(*this, text);
    }
    void OnMessageBox(const std::string& text, const std::string& caption, bool error) override {
        const char* kind = error ? "[box error] " : "[box info] ";
        // The timeline has the box's first line, its fixed text; boxTexts the whole box.
        timeline.push_back(kind + text.substr(0, text.find('\n')));
        boxTexts.push_back(text);
        captions.push_back(caption);
        ++boxes;
        for (int i = 0; i < ticksWhileBoxOpen; ++i) {
            Sequence().OnTick();
        }
    }
    void OnButtonsChanged() override {
        if (IsExecEnabled() != m_exec) {
            m_exec = IsExecEnabled();
            timeline.push_back(m_exec ? "[exec on]" : "[exec off]");
        }
        if (IsCancelEnabled() != m_cancel) {
            m_cancel = IsCancelEnabled();
            timeline.push_back(m_cancel ? "[cancel on]" : "[cancel off]");
        }
    }
    void OnProgressChanged() override { progress.push_back({ProgressUpper(), ProgressPosition()}); }
    void OnIdle() override {
        if (onIdle) onIdle(*this);
        if (autoExec && IsExecEnabled()) ClickExecUpdate();
    }
    void OnClosed() override { timeline.push_back("[closed]"); }

private:
    bool m_exec = true;  // both buttons start enabled, as in the dialog template
    bool m_cancel = true;
};
