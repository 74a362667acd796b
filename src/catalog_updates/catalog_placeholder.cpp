// The route catalog and its updates are being written.
