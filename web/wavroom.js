// Part of the program's own script (linked with --pre-js), so that it
// holds wherever the program runs, in the page and under node.
//
// The recorder knows a recording's length before it renders a sample and
// writes it into the WAV header, the first 44 bytes of its new file
// (hidden, .quortun-XXXXXXXX, until it takes the WAV's name), which come in
// the file's first write, the recorder writing in batches: the RIFF
// chunk's size, 8 bytes short of the whole file. The in-memory file system
// grows a file by an eighth whenever a write passes its room, copying all
// of it into new room each time (35 growths and 8.6 times its bytes copied
// for a five-minute recording). Here the file gets all its room at the
// header's write, once, and every block after it is written in place.
Module['preRun'] = [].concat(Module['preRun'] || [], () => {
  const wavheader = 44;
  const newwav = /^\.quortun-[0-9a-f]{8}$/;  // the recorder's new file
  const routines = FS.root.mount.type.ops_table.file.stream;
  const write = routines.write;  // (the linker's minifier drops a destructured one)
  routines.write = function (stream, buffer, offset, length, position) {
    const written = write.apply(this, arguments);
    const node = stream.node, first = node.contents;
    if (position !== 0 || length < wavheader || node.usedBytes !== length || !first || !newwav.test(node.name))
      return written;
    // The first write is kept as a copy of the program's memory, whose
    // bytes are signed.
    const byte = at => first[at] & 0xff;
    const said = (at, text) => [...text].every((c, i) => byte(at + i) === c.charCodeAt(0));
    if (said(0, 'RIFF') && said(8, 'WAVE')) {
      const whole = 8 + (byte(4) | byte(5) << 8 | byte(6) << 16) + byte(7) * 2 ** 24;
      try {
        // Of the kind the program's memory is, so that each block after is
        // copied in as it is, not converted.
        const room = new first.constructor(Math.max(whole, length));
        room.set(first.subarray(0, length));
        node.contents = room;
      } catch {
        // More than this browser gives one array: the file grows as it did.
      }
    }
    return written;
  };
});
