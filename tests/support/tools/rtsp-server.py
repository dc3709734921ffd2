#!/usr/bin/python3
"""A real RTSP server for the tests: GStreamer's gst-rtsp-server on 127.0.0.1.

  rtsp-server.py --port PORT [--path /cam] [--user U --password P] [--shared]
                 --pipeline 'videotestsrc ! ... ! rtph264pay name=pay0 pt=96'

The pipeline is a gst-launch description whose payloader is named pay0. With --user
and --password the server asks for RTSP Basic authentication. It prints "ready" once
it listens and serves until it is killed (SIGTERM ends it cleanly).
"""
import argparse
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--path", default="/cam")
    parser.add_argument("--pipeline", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--shared", action="store_true", help="one pipeline for every client")
    args = parser.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    # Loopback only: no test ever listens beyond this machine.
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch("( " + args.pipeline + " )")
    factory.set_shared(args.shared)
    if args.user is not None:
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password or ""), token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_permission_for_role("user", "media.factory.access", True)
        permissions.add_permission_for_role("user", "media.factory.construct", True)
        factory.set_permissions(permissions)
    server.get_mount_points().add_factory(args.path, factory)
    if server.attach(None) == 0:
        print("cannot listen on port %d" % args.port, file=sys.stderr)
        return 1
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    print("ready", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
