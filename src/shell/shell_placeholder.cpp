// The webview shell on WebKitGTK is being written.
