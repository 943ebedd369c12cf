-- Database of the reference back-office server: schema and demo data.
-- Every table the client may query through AA_GetPackData carries the account set it belongs to;
-- the server answers only the rows of the account set named in the request.

CREATE TABLE account_set (
    accountsetid INTEGER PRIMARY KEY,
    name NVARCHAR(100) NOT NULL,
    startdate DATETIME,
    enddate DATETIME
);

CREATE TABLE xt_accountset (
    recid INTEGER PRIMARY KEY,
    accountsetid INTEGER NOT NULL,
    typeflag INTEGER DEFAULT 0,
    cfgkey NVARCHAR(50) NOT NULL,
    cfgvalues NVARCHAR(200) DEFAULT ''
);

CREATE TABLE aa_printway (
    printwayid INTEGER PRIMARY KEY,
    accountsetid INTEGER NOT NULL,
    name NVARCHAR(100) NOT NULL,
    useflag INTEGER DEFAULT 0
);

-- The print styles live in "printcfg", made by the client's own schema script (run first), so the style list
-- carries exactly the columns of the client's local table.

-- Bills queued for automatic printing. Bill 0 is the sample bill shown when a style is previewed.
CREATE TABLE pr_bill (
    billid INTEGER PRIMARY KEY AUTOINCREMENT,
    accountsetid INTEGER NOT NULL,
    printwayid INTEGER NOT NULL,
    opid INTEGER DEFAULT 0,
    printcnt INTEGER DEFAULT 1,
    styleid INTEGER NOT NULL,
    billtype NVARCHAR(50) DEFAULT '',
    billcode NVARCHAR(50) DEFAULT '',
    billdate DATETIME,
    customer NVARCHAR(100) DEFAULT '',
    handler NVARCHAR(50) DEFAULT '',
    department NVARCHAR(50) DEFAULT '',
    remark NVARCHAR(255) DEFAULT '',
    logo NVARCHAR(255) DEFAULT '',
    startdate NVARCHAR(20) DEFAULT '',
    enddate NVARCHAR(20) DEFAULT '',
    condition1 NVARCHAR(255) DEFAULT '',
    condition2 NVARCHAR(255) DEFAULT '',
    condition3 NVARCHAR(255) DEFAULT '',
    printed INTEGER DEFAULT 0,
    printedat DATETIME,
    printedby INTEGER,
    reportcount INTEGER DEFAULT 0 -- how often the client reported the bill printed
);

CREATE TABLE pr_billline (
    lineid INTEGER PRIMARY KEY,
    billid INTEGER NOT NULL,
    lineno INTEGER NOT NULL,
    goodsname NVARCHAR(100) DEFAULT '',
    spec NVARCHAR(100) DEFAULT '',
    unit NVARCHAR(20) DEFAULT '',
    qty NUMERIC DEFAULT 0,
    price NUMERIC DEFAULT 0,
    filename NVARCHAR(255) DEFAULT ''
);

CREATE VIEW v_pr_autoprint AS
SELECT b.billid AS by_id,
       b.accountsetid AS by_accountid,
       b.printwayid AS by_printwayid,
       b.opid AS by_printopid,
       b.printcnt AS by_printcnt,
       b.styleid AS by_printstyleid,
       b.billtype AS by_billtype,
       b.billcode AS billcode,
       b.startdate AS r_startdate,
       b.enddate AS r_enddate,
       b.condition1 AS r_condition1,
       b.condition2 AS r_condition2,
       b.condition3 AS r_condition3,
       b.startdate AS r_printdate,
       b.department AS r_printdepartment
FROM pr_bill b
WHERE b.printed = 0 AND b.billid > 0;

-- Account names registered with the vendor's web server and the address each points to.
CREATE TABLE wan_account (
    accountname NVARCHAR(100) PRIMARY KEY,
    ip NVARCHAR(50) NOT NULL
);

INSERT INTO account_set VALUES (1, '演示账套一', '2024-01-01 00:00:00', '2099-12-31 23:59:59');
INSERT INTO account_set VALUES (2, '演示账套二', '2024-01-01 00:00:00', '2099-12-31 23:59:59');

INSERT INTO xt_accountset (accountsetid, typeflag, cfgkey, cfgvalues) VALUES (1, 0, 'printpicflag', '1');
INSERT INTO xt_accountset (accountsetid, typeflag, cfgkey, cfgvalues) VALUES (2, 0, 'printpicflag', '0');

INSERT INTO aa_printway VALUES (1, 1, '前台打印', 0);
INSERT INTO aa_printway VALUES (2, 1, '仓库打印', 0);
INSERT INTO aa_printway VALUES (3, 2, '收银小票', 0);
INSERT INTO aa_printway VALUES (4, 1, '旧打印机（停用）', 1);

INSERT INTO printcfg (RecID, stylename, DefaultName, MydefineName, PrintFile, curno, flag1, flag2, qty,
                      defaultstyle, remark, postop, postaccountid, postdatetime)
VALUES (1, 'A4销售单', '销售单', 'Quorix演示公司销售单', 'sales_a4.fr3', 1, 0, 0, 2, 1,
    'A4纵向，带商品图片和条码', '管理员', 1, '2024-05-01 09:30:00');
INSERT INTO printcfg (RecID, stylename, DefaultName, MydefineName, PrintFile, curno, flag1, flag2, qty,
                      defaultstyle, remark, postop, postaccountid, postdatetime)
VALUES (2, '58mm小票', '小票', 'Quorix演示门店', 'receipt_58.fr3', 2, 1, 0, 2, 0,
    '58毫米热敏小票', '管理员', 2, '2024-05-01 09:35:00');

INSERT INTO pr_bill (billid, accountsetid, printwayid, opid, printcnt, styleid, billtype, billcode, billdate, customer,
                     handler, department, remark, logo, startdate, enddate, condition1, printed)
VALUES (0, 0, 0, 0, 1, 1, '销售单', 'YL-000001', '2024-05-01 08:00:00', '样例客户', '样例经办人', '样例部门',
        '样例数据，仅供预览', 'logo.png', '2024-05-01', '2024-05-01', '', 1);
INSERT INTO pr_bill (billid, accountsetid, printwayid, opid, printcnt, styleid, billtype, billcode, billdate, customer,
                     handler, department, remark, logo, startdate, enddate, condition1)
VALUES (1, 1, 1, 1, 1, 1, '销售单', 'XS20240501-001', '2024-05-01 10:15:00', '华东商贸有限公司', '张三', '销售一部',
        '请于三日内送达', 'logo.png', '2024-05-01', '2024-05-01', 'billid=1');
INSERT INTO pr_bill (billid, accountsetid, printwayid, opid, printcnt, styleid, billtype, billcode, billdate, customer,
                     handler, department, remark, logo, startdate, enddate, condition1)
VALUES (2, 1, 2, 1, 2, 1, '销售单', 'XS20240501-002', '2024-05-01 11:40:00', '江南百货', '李四', '销售二部',
        '', 'logo.png', '2024-05-01', '2024-05-01', 'billid=2');
INSERT INTO pr_bill (billid, accountsetid, printwayid, opid, printcnt, styleid, billtype, billcode, billdate, customer,
                     handler, department, remark, logo, startdate, enddate, condition1)
VALUES (3, 2, 3, 2, 1, 2, '零售单', 'LS20240501-001', '2024-05-01 12:05:00', '散客', '王五', '门店',
        '谢谢惠顾', '', '2024-05-01', '2024-05-01', 'billid=3');

INSERT INTO pr_billline (billid, lineno, goodsname, spec, unit, qty, price, filename) VALUES
    (0, 1, '样例商品甲', '500g', '袋', 2, 12.5, 'goods1.png'),
    (0, 2, '样例商品乙', '1L', '瓶', 1, 8, 'goods2.png'),
    (1, 1, '有机大米', '5kg', '袋', 10, 45.8, 'goods1.png'),
    (1, 2, '纯净水', '550ml×24', '箱', 5, 28, 'goods2.png'),
    (1, 3, '绿茶', '250g', '盒', 3, 66, 'goods3.png'),
    (2, 1, '纯净水', '550ml×24', '箱', 20, 27.5, 'goods2.png'),
    (2, 2, '绿茶', '250g', '盒', 6, 66, ''),
    (3, 1, '矿泉水', '550ml', '瓶', 2, 2, ''),
    (3, 2, '面包', '100g', '个', 1, 6.5, '');

INSERT INTO wan_account VALUES ('quorixdemo', '127.0.0.1');
INSERT INTO wan_account VALUES ('演示帐号', '127.0.0.1');
