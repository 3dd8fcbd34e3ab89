// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <string>

// A double-byte locale (zh_CN with the GBK code set) made for the test with localedef
// in a folder of its own, active for LC_CTYPE while the object lives. Systems without
// localedef or the locale sources cannot make it: active() is then false.
class DoubleByteLocale {
public:
    DoubleByteLocale()
    {
        if (!dir_.isValid())
            return;
        QProcess localedef;
        localedef.start("localedef", {"-i", "zh_CN", "-f", "GBK", dir_.path() + "/zh_CN.GBK"});
        if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit ||
            localedef.exitCode() != 0)
            return;
        previous_ = std::setlocale(LC_CTYPE, nullptr);
        qputenv("LOCPATH", dir_.path().toLocal8Bit());
        active_ = std::setlocale(LC_CTYPE, "zh_CN.GBK") != nullptr;
        qunsetenv("LOCPATH");
    }
    ~DoubleByteLocale()
    {
        if (active_)
            std::setlocale(LC_CTYPE, previous_.c_str());
    }
    DoubleByteLocale(const DoubleByteLocale&) = delete;
    DoubleByteLocale& operator=(const DoubleByteLocale&) = delete;

    bool active() const { return active_; }

private:
    QTemporaryDir dir_;
    std::string previous_;
    bool active_ = false;
};
