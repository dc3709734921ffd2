#!/usr/bin/python3
"""The camera of the latency bench: an RTSP server on 127.0.0.1 (GStreamer's
gst-rtsp-server) whose pictures flip from black to white and back at known instants.

    flip_server.py PORT SECONDS LOG [SEED]

Serves rtsp://127.0.0.1:PORT/flip, one H.264 stream (x264enc tune=zerolatency,
640 x 480 at 30 a second) shared by every client, for SECONDS, then ends. The
pictures are black or white under a fine grain that moves every picture (so that each
one is real work for a decoder, as a camera's is); each colour holds for a
pseudo-random 0.4 to 1.0 s, so that no viewer's delay can be mistaken for another
whole number of flips. Writes LOG, one line an event, times on CLOCK_MONOTONIC in ns:
    flip INDEX COLOUR NS    the first picture of a colour (0 black, 1 white) handed
                            to the encoder (pushed into its appsrc)
    sent INDEX NS           that picture's first RTP packet out of the payloader
    ready                   the server listens
Exit status 0 when it served, 2 when it could not start.
"""
import os
import random
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

WIDTH, HEIGHT, FPS = 640, 480, 30
GRAINS = 8  # different grains, shown in turn
HOLD_MIN, HOLD_MAX = 0.4, 1.0


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def pictures(level):
    """GRAINS I420 pictures of the grey LEVEL under a grain of 24 levels."""
    table = bytes(max(0, min(255, level - 12 + b % 24)) for b in range(256))
    chroma = bytes([128]) * (WIDTH * HEIGHT // 2)
    rng = random.Random(level)
    return [rng.randbytes(WIDTH * HEIGHT).translate(table) + chroma for _ in range(GRAINS)]


class FlipServer:
    def __init__(self, port, seconds, log, seed):
        self.seconds = seconds
        self.log = open(log, "w", buffering=1)
        self.lock = threading.Lock()
        self.rng = random.Random(seed)
        self.frames = [pictures(16), pictures(235)]
        self.flip_frames = {}  # the first picture of each flip: its number -> flip index
        self.pushed = self.paid = 0
        self.last_pts = None
        self.appsrc = None
        self.loop = GLib.MainLoop()
        self.server = GstRtspServer.RTSPServer()
        self.server.set_address("127.0.0.1")
        self.server.set_service(str(port))
        factory = GstRtspServer.RTSPMediaFactory()
        # One pipeline for every client: each viewer sees the same pictures at the
        # same moments. A key picture every second lets a late viewer start soon.
        factory.set_launch(
            "( appsrc name=src is-live=true format=time do-timestamp=false "
            f"caps=video/x-raw,format=I420,width={WIDTH},height={HEIGHT},framerate={FPS}/1 "
            "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 bitrate=2000 "
            "! video/x-h264,profile=baseline ! rtph264pay name=pay0 pt=96 config-interval=-1 )"
        )
        factory.set_shared(True)
        factory.connect("media-configure", self.configure)
        self.server.get_mount_points().add_factory("/flip", factory)

    def configure(self, _factory, media):
        element = media.get_element()
        with self.lock:
            self.appsrc = element.get_by_name("src")
            self.pushed = 0  # pictures pushed into this pipeline
            self.paid = 0  # pictures whose first packet left its payloader
            self.last_pts = None
            self.flip_frames = {}
        # A camera sends each packet as soon as it is made. The server's sinks send a
        # packet at its time stamp plus the pipeline's latency (20 ms once a client
        # takes the stream over TCP, for every client): with no latency, at once,
        # since a picture is stamped when it is handed to the encoder.
        element.get_parent().set_latency(0)
        pay = element.get_by_name("pay0")
        pay.get_static_pad("src").add_probe(
            Gst.PadProbeType.BUFFER | Gst.PadProbeType.BUFFER_LIST, self.sent
        )

    def sent(self, _pad, info):
        # The encoder moves the time stamps (by 1000 hours, against negative decode
        # times), so a picture's packets are known by their order: the packets of one
        # picture share a time stamp, each picture comes whole and none is dropped.
        if info.type & Gst.PadProbeType.BUFFER:
            buffer = info.get_buffer()
        else:
            packets = info.get_buffer_list()
            buffer = packets.get(0) if packets is not None and packets.length() > 0 else None
        if buffer is None:
            return Gst.PadProbeReturn.OK
        with self.lock:
            if buffer.pts == self.last_pts:
                return Gst.PadProbeReturn.OK
            self.last_pts = buffer.pts
            flip = self.flip_frames.pop(self.paid, None)
            self.paid += 1
        if flip is not None:
            self.log.write(f"sent {flip} {now_ns()}\n")
        return Gst.PadProbeReturn.OK

    def feed(self):
        """The pictures at 30 a second, on the monotonic clock, until the end."""
        period = 1_000_000_000 // FPS
        start = now_ns()
        end = start + int(self.seconds * 1e9)
        frame, colour, flip, next_flip = 0, 0, 0, start
        while True:
            due = start + frame * period
            if due >= end:
                break
            delay = due - now_ns()
            if delay > 0:
                time.sleep(delay / 1e9)
            with self.lock:
                appsrc = self.appsrc
            clock = appsrc.get_clock() if appsrc is not None else None
            if clock is not None:
                first = due >= next_flip
                if first:
                    colour ^= 1
                    flip += 1
                    next_flip = due + int(self.rng.uniform(HOLD_MIN, HOLD_MAX) * 1e9)
                buffer = Gst.Buffer.new_wrapped(self.frames[colour][frame % GRAINS])
                # Stamped with the pipeline's running time, as a live camera's are;
                # the payloader's packets carry the same stamp.
                buffer.pts = clock.get_time() - appsrc.get_base_time()
                buffer.duration = period
                with self.lock:
                    if first:
                        self.flip_frames[self.pushed] = flip
                    self.pushed += 1
                handed = now_ns()
                appsrc.emit("push-buffer", buffer)
                if first:
                    self.log.write(f"flip {flip} {colour} {handed}\n")
            frame += 1
        GLib.idle_add(self.loop.quit)

    def run(self):
        if self.server.attach(None) == 0:
            print("flip_server.py: could not listen", file=sys.stderr)
            return 2
        self.log.write("ready\n")
        threading.Thread(target=self.feed, daemon=True).start()
        self.loop.run()
        return 0


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    Gst.init(None)
    seed = int(sys.argv[4]) if len(sys.argv) == 5 else 1
    return FlipServer(int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], seed).run()


if __name__ == "__main__":
    sys.exit(main())
