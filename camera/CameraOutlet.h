#pragma once
// Where every camera road sends what it receives: its pictures to the picture stage,
// what its link does to the status record; and what the stage draws with: the decoder
// and display (FrameOutput), the window's drawing context, the picture listener. The
// camera client owns it and changes it only while no receive thread runs, so the
// receive threads read it without a lock.

#include "camera/FrameOutput.h"
#include "camera/PictureListener.h"
#include "camera/StreamStatus.h"
#include "platform/Gdi.h"

class PictureStage;

struct CameraOutlet {
    HDC windowDc = nullptr;
    FrameOutput* output = nullptr;
    PictureListener* listener = nullptr;
    StreamStatus* status = nullptr;
    PictureStage* stage = nullptr;
};
