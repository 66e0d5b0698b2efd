// Views whose content comes with their own areas. Until then each shows its title row
// and an empty-state line.

function renderEmptyView(box, no, heading, sub) {
  box.innerHTML = viewTitleRow(no, heading, sub) + '<div class="empty">暂无内容</div>';
}

function renderTools(box) {
  renderEmptyView(box, "No.1", "工具大厅", "点击启动: 自动检测 → 下载 → 登录 → 运行");
}

function renderPoints(box) {
  renderEmptyView(box, "No.2", "积分获取", "签到/做任务/充值,积分到手软");
}

function renderRedeem(box) {
  renderEmptyView(box, "No.3", "积分兑换", "");
}

function renderReferral(box) {
  renderEmptyView(box, "No.4", "推广中心", "分享给好友,注册/登录时填入邀请码即绑定,双方都有积分奖励");
}

function renderFeedback(box) {
  renderEmptyView(box, "No.6", "投票得奖", "为你常用的工具投上一票,有建议直接留言,反馈直达开发团队");
}

function renderFbAdmin(box) {
  renderEmptyView(box, "No.7", "留言管理", "");
}

function renderKaiqu(box) {
  renderEmptyView(box, "", "开区助手", "开区合区助手图文教程");
}
