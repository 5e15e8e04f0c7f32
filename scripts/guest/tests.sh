#!/bin/sh
# The tests the guest runs (scripts/guest-test.sh boots it): velora against simulated boards
# attached to the kernel's USB stack through the USB/IP virtual host controller. One line per
# test: "PASS name" or "FAIL name: why"; "BENCH" lines carry timings.
only=$(cat /etc/velora-guest-only 2>/dev/null)
passed=0
failed=0
attach_pid=

pass() { echo "PASS $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1: $2"; failed=$((failed + 1)); }
wanted() { [ -z "$only" ] || case "$1" in *"$only"*) return 0 ;; *) return 1 ;; esac; }
now_ms() { awk '{printf "%d", $1 * 1000}' /proc/uptime; }

# Boards named by velora list --json (usb: paths only).
listed() { velora list --json 2>/dev/null | grep -o '"usb:[0-9.-]*:[0-9]*"' | tr -d '"'; }
# Waits until exactly $1 boards are listed, at most $2 seconds.
wait_listed() {
  i=0
  while [ "$(listed | wc -l)" -ne "$1" ]; do
    i=$((i + 1))
    [ "$i" -gt $(($2 * 5)) ] && return 1
    sleep 0.2
  done
  udevadm settle --timeout=20
}

# Starts `velora sim attach ARGS` in the background and waits until it says the boards are
# attached and they are listed.
attach() {
  count=$1
  shift
  velora sim attach --count "$count" "$@" >/tmp/attach.out 2>&1 &
  attach_pid=$!
  i=0
  until grep -q 'attached' /tmp/attach.out; do
    i=$((i + 1))
    if [ "$i" -gt 100 ] || ! kill -0 "$attach_pid" 2>/dev/null; then
      cat /tmp/attach.out
      return 1
    fi
    sleep 0.1
  done
  wait_listed "$count" 60
}
detach() {
  [ -n "$attach_pid" ] || return 0
  kill -TERM "$attach_pid" 2>/dev/null
  wait "$attach_pid"
  status=$?
  attach_pid=
  wait_listed 0 30 || return 1
  return $status
}

# A package of $2 random bytes for area 1 at address 0, in $1.
make_package() {
  head -c "$2" /dev/urandom >"$1.data"
  velora pack --product 0xAABB0011 -o "$1" --section 0x000000:1:"$1.data" >/tmp/pack.out 2>&1 ||
    fail pack "$(cat /tmp/pack.out)"
}
# The image file holds the package's bytes at its start.
image_holds() { cmp -s -n "$(wc -c <"$2")" "$1" "$2"; }

cd /tmp
make_package /tmp/fw.bin 32768

if wanted list; then
  velora list --watch >/tmp/watch.out 2>&1 &
  watch_pid=$!
  sleep 1
  if ! attach 2; then
    fail list-attach "two attached boards were not listed"
  else
    paths=$(listed | tr '\n' ' ')
    case "$paths" in
      usb:*-1:0*usb:*-1:0*) pass list-attach ;;
      *) fail list-attach "paths: $paths" ;;
    esac
    detach || fail list-detach "boards still listed after the detach"
    sleep 1
    arrivals=$(grep -c '^+ usb:' /tmp/watch.out)
    removals=$(grep -c '^- usb:' /tmp/watch.out)
    if [ "$arrivals" -eq 2 ] && [ "$removals" -eq 2 ]; then
      pass list-watch
    else
      fail list-watch "$arrivals arrivals, $removals removals: $(cat /tmp/watch.out)"
    fi
  fi
  kill -INT "$watch_pid" 2>/dev/null
  wait "$watch_pid" 2>/dev/null
fi

if wanted flash-one; then
  rm -f /tmp/one-*.img
  if attach 4 "image1=/tmp/one-%d.img"; then
    target=$(listed | sed -n 3p)
    if velora flash --device "$target" /tmp/fw.bin >/tmp/flash.out 2>&1; then
      detach
      flashed=0
      for n in 1 2 3 4; do [ -e "/tmp/one-$n.img" ] && flashed=$((flashed + 1)); done
      if [ "$flashed" -eq 1 ] && image_holds /tmp/one-*.img /tmp/fw.bin.data; then
        pass flash-one-of-four
      else
        fail flash-one-of-four "$flashed images written: $(ls /tmp/one-*.img)"
      fi
    else
      fail flash-one-of-four "$(cat /tmp/flash.out)"
      detach
    fi
  else
    fail flash-one-of-four "four boards were not listed"
    detach
  fi
fi

# The CPU's busy and total time so far, in clock ticks (the one vCPU of the guest).
cpu_ticks() { awk '/^cpu / {print $2 + $3 + $4 + $7 + $8, $2 + $3 + $4 + $5 + $6 + $7 + $8}' /proc/stat; }

flash_all() {  # count, image prefix: "milliseconds busy-percent", or nothing on failure
  rm -f "$2"-*.img
  attach "$1" "image1=$2-%d.img" || return 1
  set -- "$1" "$2" $(cpu_ticks)
  start=$(now_ms)
  velora flash -q --all /tmp/fw.bin >/tmp/flash-all.out 2>&1 || { detach; return 1; }
  end=$(now_ms)
  set -- "$1" "$2" "$3" "$4" $(cpu_ticks)
  detach
  n=1
  while [ "$n" -le "$1" ]; do
    image_holds "$2-$n.img" /tmp/fw.bin.data || return 1
    n=$((n + 1))
  done
  echo "$((end - start)) $(((${5} - ${3}) * 100 / (${6} - ${4} + 1)))"
}

if wanted flash-all; then
  if one=$(flash_all 1 /tmp/single) && all=$(flash_all 16 /tmp/many); then
    pass flash-all-16
    set -- $one $all
    echo "BENCH flash --all, 32 KiB package: 1 board $1 ms (CPU busy $2 %), 16 boards $3 ms (CPU busy $4 %), ratio $(awk "BEGIN {printf \"%.1f\", $3 / $1}")"
  else
    fail flash-all-16 "$(tail -5 /tmp/flash-all.out)"
  fi
fi

if wanted removal; then
  if attach 1 "unplug=30"; then
    board=$(listed)
    velora flash -q --device "$board" /tmp/fw.bin >/tmp/removal.out 2>&1
    status=$?
    if [ "$status" -ne 0 ] && grep -q 'unplugged' /tmp/removal.out && wait_listed 0 30; then
      pass removal-mid-run
    else
      fail removal-mid-run "exit $status, listed: $(listed): $(cat /tmp/removal.out)"
    fi
    detach
  else
    fail removal-mid-run "no board"
  fi
fi

if wanted stall; then
  if attach 1 "stall=3"; then
    velora flash -q --device "$(listed)" /tmp/fw.bin >/tmp/stall.out 2>&1
    status=$?
    if [ "$status" -eq 1 ] && grep -q 'stalled' /tmp/stall.out; then
      pass stall-on-write
    else
      fail stall-on-write "exit $status: $(cat /tmp/stall.out)"
    fi
    detach
  else
    fail stall-on-write "no board"
  fi
fi

if wanted timeout; then
  # The product request is never answered: the host gives up after its time-out and unlinks it;
  # the board answers the unlink and serves the next program.
  if attach 1 "timeout=2"; then
    board=$(listed)
    VELORA_USB_TIMEOUT_MS=1000 velora flash -q --device "$board" /tmp/fw.bin >/tmp/timeout.out 2>&1
    status=$?
    if [ "$status" -ne 0 ] && grep -q 'did not answer in time' /tmp/timeout.out &&
      velora info --device "$board" >/tmp/info.out 2>&1; then
      pass timeout-then-recovers
    else
      fail timeout-then-recovers "flash exit $status: $(cat /tmp/timeout.out /tmp/info.out)"
    fi
    detach
  else
    fail timeout-then-recovers "no board"
  fi
fi

if wanted windex; then
  # Address 0x000105: wIndex 0x0105, whose low byte names no interface of the board.
  head -c 512 /dev/urandom >/tmp/odd.data
  velora pack --product 0xAABB0011 -o /tmp/odd.bin --section 0x000105:1:/tmp/odd.data >/dev/null 2>&1
  rm -f /tmp/windex.log
  if attach 1 "log=/tmp/windex.log,block1=8"; then
    board=$(listed)
    velora flash -q --force --device "$board" /tmp/odd.bin >/tmp/windex.out 2>&1
    status=$?
    if [ "$status" -ne 0 ] && grep -q 'cannot be sent' /tmp/windex.out && ! grep -q ' 0105 ' /tmp/windex.log; then
      pass windex-refused-by-velora
    else
      fail windex-refused-by-velora "exit $status: $(cat /tmp/windex.out)"
    fi
    velora-usb-probe >/tmp/probe.out 2>&1
    sed 's/^/NOTE probe /' /tmp/probe.out
    if grep -q '^windex: LIBUSB_ERROR_' /tmp/probe.out && ! grep -q ' 0105 ' /tmp/windex.log; then
      pass windex-refused-by-kernel
    else
      fail windex-refused-by-kernel "$(cat /tmp/probe.out)"
    fi
    grep -q '^libusb-8k: LIBUSB_ERROR_INVALID_PARAM' /tmp/probe.out && pass libusb-refuses-8k ||
      fail libusb-refuses-8k "$(cat /tmp/probe.out)"
    detach
    grep -c '^OUT 3 0100 ' /tmp/windex.log | sed 's/^/NOTE probe 8 KiB writes that reached the board: /'
  else
    fail windex-refused-by-kernel "no board"
  fi
fi

if wanted user; then
  if attach 1; then
    board=$(listed)
    node=$(ls -l /dev/bus/usb/*/* 2>/dev/null | grep plugdev | head -1)
    if su tester -c "velora flash -q --device $board /tmp/fw.bin" >/tmp/user.out 2>&1; then
      pass user-in-plugdev-flashes
    else
      fail user-in-plugdev-flashes "node: $node: $(cat /tmp/user.out)"
    fi
    su stranger -c "velora flash -q --device $board /tmp/fw.bin" >/tmp/stranger.out 2>&1
    status=$?
    if [ "$status" -ne 0 ] && grep -q 'no permission' /tmp/stranger.out; then
      pass user-without-access-told
    else
      fail user-without-access-told "exit $status: $(cat /tmp/stranger.out)"
    fi
    detach
  else
    fail user-in-plugdev-flashes "no board"
  fi
fi

if wanted usbip; then
  velora sim serve --count 2 "image1=/tmp/served-%d.img" >/tmp/serve.out 2>&1 &
  serve_pid=$!
  sleep 1
  if usbip list -r 127.0.0.1 >/tmp/usbip-list.out 2>&1 && grep -q '1-2:' /tmp/usbip-list.out; then
    pass usbip-list
  else
    fail usbip-list "$(cat /tmp/serve.out /tmp/usbip-list.out)"
  fi
  if usbip attach -r 127.0.0.1 -b 1-2 >/tmp/usbip-attach.out 2>&1 && wait_listed 1 60 &&
    velora flash -q --device "$(listed)" /tmp/fw.bin >/tmp/usbip-flash.out 2>&1; then
    port=$(usbip port 2>/dev/null | sed -n 's/^Port \([0-9]*\):.*/\1/p' | head -1)
    usbip detach -p "$port" >/dev/null 2>&1
    wait_listed 0 30
    kill -TERM "$serve_pid"
    wait "$serve_pid"
    if image_holds /tmp/served-2.img /tmp/fw.bin.data; then
      pass usbip-attach-flash
    else
      fail usbip-attach-flash "image not written"
    fi
  else
    fail usbip-attach-flash "$(cat /tmp/usbip-attach.out /tmp/usbip-flash.out 2>/dev/null)"
    kill -TERM "$serve_pid"
    wait "$serve_pid"
  fi
fi

if wanted station; then
  # The station takes each board as it lands, through the kernel's hot-plug events: two boards
  # attached once it watches, taken out when flashed, and two others put into the same ports,
  # which saw a departure. Four results in the record, every image written.
  rm -f /tmp/station-*.img /tmp/station.jsonl
  velora flash --station --count 4 --record /tmp/station.jsonl --json /tmp/fw.bin \
    >/tmp/station.out 2>&1 &
  station_pid=$!
  results() { cat /tmp/station.jsonl 2>/dev/null | grep -c '"event":"result"'; }
  wait_results() {
    i=0
    while [ "$(results)" -lt "$1" ]; do
      i=$((i + 1))
      [ "$i" -gt 300 ] && return 1
      sleep 0.2
    done
  }
  sleep 1
  if attach 2 "serial=A%d,image1=/tmp/station-a%d.img" && wait_results 2 && detach &&
    attach 2 "serial=B%d,image1=/tmp/station-b%d.img" && wait_results 4; then
    wait "$station_pid"
    status=$?
    detach
    ok=$(grep -c '"ok":true' /tmp/station.jsonl)
    written=0
    for image in a1 a2 b1 b2; do
      image_holds "/tmp/station-$image.img" /tmp/fw.bin.data && written=$((written + 1))
    done
    sockets=$(grep -o '"device":"[^"]*"' /tmp/station.jsonl | sort -u | wc -l)
    if [ "$status" -eq 0 ] && [ "$ok" -eq 4 ] && [ "$written" -eq 4 ] && [ "$sockets" -eq 2 ]; then
      pass station
    else
      fail station "exit $status, $ok ok, $written images written, $sockets sockets: $(cat /tmp/station.jsonl)"
    fi
  else
    kill -TERM "$station_pid" 2>/dev/null
    wait "$station_pid"
    detach
    fail station "$(results) results: $(cat /tmp/station.out)"
  fi
fi

for out in removal stall timeout windex stranger; do
  [ -e "/tmp/$out.out" ] && sed "s/^/$out: /" "/tmp/$out.out"
done
echo "guest tests: $passed passed, $failed failed"
