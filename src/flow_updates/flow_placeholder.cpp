// The flow store and its updates are being written.
