#!/usr/bin/env python3
"""A TCP proxy on the loopback interface that holds back every request for
a fixed time before passing it on: a nearby web server made to answer like
a distant one, for tools/bench/remote-bench.sh.

    /usr/bin/python3 tools/bench/latency-proxy.py LISTEN_PORT SERVER_PORT DELAY_MS

Listens on 127.0.0.1:LISTEN_PORT and connects each client to
127.0.0.1:SERVER_PORT. What a client sends is forwarded DELAY_MS after it
arrived, in order (a request sent while an earlier one is held is held for
its own DELAY_MS from its own arrival, not after the earlier one's); what
the server answers goes back at once. So each HTTP request, on a new
connection or a kept one, is answered DELAY_MS later than the server alone
would answer it. Prints "ready" on its standard output once it listens;
stops on SIGTERM or SIGINT.
"""
import asyncio
import signal
import sys
import time


async def pipe_later(reader, writer, delay):
    """Copies reader to writer, each chunk `delay` seconds after it came."""
    queue = asyncio.Queue()

    async def send():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.write_eof() if writer.can_write_eof() else None

    sender = asyncio.ensure_future(send())
    try:
        while True:
            data = await reader.read(65536)
            queue.put_nowait((time.monotonic() + delay, data or None))
            if not data:
                break
        await sender
    finally:
        sender.cancel()


async def pipe(reader, writer):
    while True:
        data = await reader.read(262144)
        if not data:
            break
        writer.write(data)
        await writer.drain()
    if writer.can_write_eof():
        writer.write_eof()


async def serve(listen_port, server_port, delay):
    async def client(c_reader, c_writer):
        try:
            s_reader, s_writer = await asyncio.open_connection("127.0.0.1", server_port)
        except OSError:
            c_writer.close()
            return
        try:
            await asyncio.gather(pipe_later(c_reader, s_writer, delay), pipe(s_reader, c_writer))
        except (ConnectionError, OSError):
            pass
        finally:
            s_writer.close()
            c_writer.close()

    server = await asyncio.start_server(client, "127.0.0.1", listen_port)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    print("ready", flush=True)
    async with server:
        await stop.wait()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    asyncio.run(serve(int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]) / 1000.0))


if __name__ == "__main__":
    main()
