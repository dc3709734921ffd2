# write_settings FILE CAMERA_IP CAMERA_PORT ROBOT_IP ROBOT_PORT: the console's settings
# file with those four values, replaced whole so that no reader sees half of it. The
# one writer of the file's form for the scripts and the shell tests (scripts/helpers.sh
# sources it) and for trundel-demo (packaging/CMakeLists.txt builds it in).
write_settings() {
  mkdir -p "$(dirname "$1")"
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n"IP"="%s"\n"PORT"=dword:%08x\n"RobotIP"="%s"\n"RobotPORT"=dword:%08x\n' \
    "$2" "$3" "$4" "$5" > "$1.tmp" && mv -f "$1.tmp" "$1"
}
