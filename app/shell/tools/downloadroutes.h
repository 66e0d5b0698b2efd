// The download routes: /app/tool/download starts a background task per tool
// key that downloads and installs one file of a tool (tools/tooldownload.h);
// /app/tool/dlprogress reports the task's state to the page, which polls it;
// /app/tool/dlcancel stops a tool key's running task, keeping its partial file
// for the next download to continue.
#pragma once

struct httpRequest;
struct httpResponse;

void handleToolDownload(const httpRequest& req, httpResponse& res);
void handleToolDlCancel(const httpRequest& req, httpResponse& res);
void handleToolDlProgress(const httpRequest& req, httpResponse& res);
