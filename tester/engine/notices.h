#pragma once

// Codes carried by every worker's notice(int, QString). The main window's
// onNotify is the one consumer; CFixture's notice signal is also the bus on
// which the test screen orders a run and on which the controller listens.
enum Notice : int {
    NoticeConnected = 1,
    NoticeDeviceFound = 2,
    NoticeUploadDone = 3,
    NoticeJudgment = 4,
    NoticeTaskEnd = 5,
    NoticeHoldTime = 6,
    NoticeNoDevice = 128,
    NoticeLinkLost = 129,
    NoticeTimeout = 130,
    NoticeUploadFailed = 131,
    NoticeNoPermission = 132,
    // The instrument's port is held by another program (a window or a run):
    // not a permission problem; worth searching again later. Text: the port.
    NoticePortBusy = 133,
    NoticeTestStarted = 0x8001,
    NoticeSample = 0x8003,
    NoticeTestStopped = 0x8005,
};
