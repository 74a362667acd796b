// Start-up, the compiled-in context and the helper command are being written.
